x = [1if y else 2, 1or 2, 1in y, 1is y, 1and 2, 0x1for _ in y, 1else 0]
z = [1_0j, 0J, 00., 0.e1, 1e5j, 0e0, 1.5J]
