match x:
    case a as None:
        pass
