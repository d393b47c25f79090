match (y := x):
    case z:
        pass
