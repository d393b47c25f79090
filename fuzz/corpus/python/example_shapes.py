"""A small module to try Zorvik on."""


def area(width, height):
    if not width:
        return 0
    else:
        return width * height
