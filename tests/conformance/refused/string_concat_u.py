x = "a" u"b"
