a = f"{x:{y!r}}" f"{x:{y=}}" f"{x:%H:%M}" f"{x::}" f"{x:{{y}}}"
b = f"\N{DASH}}}" rf"\{{x}}"
c = f"{ {1: 2}[1] }" f"{x!r}" f"{x}" "a" f"{y}"
d = (f"{x}"
     f"{y}")
e = f"""{

  x

}"""
