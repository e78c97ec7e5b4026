SUBINIT = __name__
