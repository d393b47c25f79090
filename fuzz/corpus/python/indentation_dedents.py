def f():
    if x:
        if y:
            pass
        # comment at a middle level

  # comment at an odd level

    z = 1
w = 2
class A:
    def m(self):
        pass
