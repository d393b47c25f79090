# Identifier characters and \N{...} names that are new in Unicode 15 and 16.
𐗀 = 1
𑯀𑯡 = 𐗀
x𖵃 = "\N{KIRAT RAI LETTER A}"
𞗐 = "\N{todhri letter a}\N{LINE FEED}\N{BYTE ORDER MARK}\N{LF}"
𑼄 = "\N{EGYPTIAN HIEROGLYPH-13460}\N{cjk compatibility ideograph-f900}"
y = "\N{CJK UNIFIED IDEOGRAPH-31350}\N{HANGUL SYLLABLE GAG}\N{NUSHU CHARACTER-1B170}"
x𜳰 = 1  # OUTLINED DIGIT ZERO folds to x0
