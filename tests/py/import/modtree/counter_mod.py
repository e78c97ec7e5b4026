print('loading counter_mod', __name__)
_hidden = 1
public = 2
def fn():
    return 'fn:' + __name__
class Klass:
    pass
