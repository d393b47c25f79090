x = 1abc + 0x1g + 1e
