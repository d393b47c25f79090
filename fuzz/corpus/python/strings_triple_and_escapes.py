x = """a "quoted" 'word' ""inner"" end"""
y = '''it's "fine" '' done'''
z = 'escaped \' quote' + "escaped \" quote" + 'back\\slash'
w = 'line \
continued'
v = """ends with quote\""""
u = b'\x00\xff' + rb'\d' + r'\'' + r"\"" + '\N{BULLET}'
t = '''''' + """""" + '' + ""
s = """
multi
  line
"""
q = '# not a comment' # a comment with 'quotes' and """triple"""
