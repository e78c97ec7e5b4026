from .core import core_val
INIT = 'app init'
