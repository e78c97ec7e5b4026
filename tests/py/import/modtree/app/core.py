core_val = 'core'
def where():
    return __name__
