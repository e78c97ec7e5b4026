# A program's own json module, which replaces the built-in one once its directory is on the path.
SOURCE = "file"


def dumps(obj):
    return "json.py:" + repr(obj)
