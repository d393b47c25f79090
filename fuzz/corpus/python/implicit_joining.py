x = (1,
     2)
y = [
    1,  # one

    # a comment line inside brackets
    2,
]
z = {
  'a': 1,
        'b': 2,
}
call(a,
b,
   c)
if (a and
        b):
    pass
