S = __name__
