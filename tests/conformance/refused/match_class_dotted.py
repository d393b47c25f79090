match x:
    case a.b.C(1, k=v):
        pass
