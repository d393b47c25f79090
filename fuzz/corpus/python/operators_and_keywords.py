a = b + c - d * e / f // g % h ** i @ j
a += 1; a -= 1; a *= 1; a /= 1; a //= 1; a %= 1; a **= 1; a @= m
a &= 1; a |= 1; a ^= 1; a <<= 1; a >>= 1
x = a & b | c ^ ~d << 1 >> 2
y = a < b > c <= d >= e == f != g
def f(a, /, b, *, c) -> None: ...
if (n := len(a)) > 10: pass
x = lambda: (yield)
async def g():
    await x
    async with a as b, c as d:
        async for i in y:
            del i
    return not a and b or c is not d in e
class C(Base, metaclass=M): pass
try:
    raise E from None
except* ValueError:
    pass
except* (A, B) as e:
    pass
finally:
    global q
    nonlocal r
assert x, "msg"
import a.b as c
from . import d
from ...x import (y, z,)
while True: break
for i in []: continue
else: pass
match command:
    case [x, *rest] if x: pass
    case {"k": v, **kw}: pass
    case Point(x=0) | None: pass
    case _: pass
type Alias[T: int, *Ts, **P] = list[T]
print(match, case, type, _, True, False, None)
