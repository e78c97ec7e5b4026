from . import sub as s
WHO = s.NAME
