a = t"{name}"
b = t"a{x!r:>{w}}b{{c}}"
c = t"""{
    x
}"""
d = rt"\d{x}" Tr'{y}'
e = t"{x = }" t"{x:}"
g = t"{t"{inner}"}"
h = f"{t'{x}'}"
