match x:
    case {1: a, -2: b, "c": c, None: d, a.b: e, 1+2j: f}:
        pass
