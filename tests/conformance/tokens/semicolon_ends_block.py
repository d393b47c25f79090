if x:
    y;
elif z:
    w;  # a comment
else:
    v;
def f(): return 1;
class C: pass;
for a in b:
    if c:
        d; e;
while a: b;
try:
    a;
except E:
    b;
else:
    c;
finally:
    d;
with a: b;
match m:
    case 1:
        n;
async def g():
    async for a in b: c;
    async with d: e;
