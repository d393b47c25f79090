match x:
    case a if (b := a):
        pass
