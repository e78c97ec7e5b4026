from . import sub
VALUE = "pkg"
