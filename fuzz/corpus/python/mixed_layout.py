x = 1 \
  + 2  # c
y = (  # comment
    3)
if x:
	# tab-indented comment
	z = 4
