x = (match "a")
