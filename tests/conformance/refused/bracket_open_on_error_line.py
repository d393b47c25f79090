class Codec(codecs.Codecand:
    pass
