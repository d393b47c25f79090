café = 1
π = 3.14
ﬁle = 'ligature'
ℌ = 2
变量 = '中文'
x = 'émoji 😀'  # コメント
def naïve(): pass
class Ünïcödé: pass
a·b = 1
_ = 'under'
