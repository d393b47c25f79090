if a:
	if b:
		x = 1
	else:
		y = 2
z = 3
if c:
        w = 4
    v = 5
class C:
	def f(self):
		pass

	def g(self):
		# comment
		return 1
