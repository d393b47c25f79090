€ = 1
x² = 2
x = a $ b ? c `d`
