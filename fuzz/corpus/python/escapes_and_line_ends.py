x = "\t\x00\u00e9\N{EM DASH}" + b"\x00"
y = """\
"""
