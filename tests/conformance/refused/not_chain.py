not not not x
