x = "\N{LINE FEED (LF)}"
