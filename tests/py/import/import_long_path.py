# Long module paths are neither overrun nor cut into the name of another file.
import sys
sys.path.insert(0, "impdata/longdir")
name = "x" * 100
m = __import__(name)
print(m.WHICH, len(m.__name__))
try:
    __import__(name + "y")
    print("imported the wrong file")
except ImportError:
    print("ImportError for the longer name")
