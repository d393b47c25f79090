name = "x"
a = f"plain"
b = f"{name}"
c = f"a{name}b{name!r}c{name!s:>10}d{name!a}"
d = f"{{literal}} {{ {name} }}"
e = f"{name}}}{{"
g = f'{name:>{width}.{precision}}'
h = f"{3.14:.2f} {x:{{}}>10} {x:}"
i = f"\N{BULLET} {name} \N{EM DASH}"
j = rf"\N{name} \{name} \\"
k = f"{'nested' + "same quotes" + f'{inner!r}'}"
l = f"{x = }" + f"{x=!r}" + f"{x = :>10}" + f"{ x + 1 = }"
m = f"{a['key']} {b[1:2]} {c(d, e=f)} {(lambda: 1)()}"
n = f"{x:{y}}" + f"{x:>{y}}" + f"{x:{y}>}" + f"{x:{{}}}"
o = f"{x!r:^{w}.{p}f}"
p = F"{x}" fR"{y}\d" Rf'{z}'
q = f"" f'' f"""""" f''''''
r = f"{x:=10}" f"{(y:=10)}"
s = f"{x!=y}" f"{x>=y}" f"{not x}"
