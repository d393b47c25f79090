type X = int if True else str
