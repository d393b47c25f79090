a = f"{f"{f"{f"{x}"}"}"}"
b = f"""{
    x  # a comment inside a replacement field
    + y
}"""
c = f"""text
{x:>10}
more {y!r}
"""
d = f"{x
}"
e = f"{x # comment
}"
g = f"""{x:{y}
}"""
h = f"""{x:>
10}"""
i = f"""a\
b {c} d\
"""
j = f"{'\n'.join(lines)}"
k = f'{'a' if x else 'b'}'
l = f"{dict(a=1)['a']} {[1, 2][0]} {({1: 2})[1]}"
m = f"{x:{y:{z}}}"
