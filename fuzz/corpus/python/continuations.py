x = 1 + \
    2
if a and \
   b:
    pass
y = [1, \
 2]
z = 'a' \
    'b'
def f():
    return \
        1
  \

