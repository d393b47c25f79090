x = f(a,
  b c)
y = "never closed
