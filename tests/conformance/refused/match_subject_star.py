match *a, b:
    case x:
        pass
