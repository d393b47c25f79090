class A(*a, b=1, **c): pass
