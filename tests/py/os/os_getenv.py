# os.getenv reads the settings file of the root volume: values as text, defaults otherwise.
import os

print(repr(os.getenv("PLAIN")))
print(repr(os.getenv("QUOTED")))
print(repr(os.getenv("ESCAPES")))
print(repr(os.getenv("SNAKE")), len(os.getenv("SNAKE")))
print(repr(os.getenv("TWO_WORDS")))
# No blanks around "=" is a plain assignment too.
print(repr(os.getenv("COMPACT")))
print(repr(os.getenv("EMPTY_STRING")))
# A key with one more letter is a different key.
print(repr(os.getenv("PLAINER")), repr(os.getenv("PLAI")))

# Missing keys, keys after a table header and bad values give the default.
print(os.getenv("MISSING"))
print(os.getenv("MISSING", "fallback"))
print(os.getenv("AFTER_TABLE", "no"))
print(os.getenv("NOTHING", "bad"))
print(os.getenv("BAD_QUOTE", "bad"))
print(os.getenv("BAD_ESCAPE", "bad"))
print(os.getenv(key="PLAIN", default=0))
print(os.getenv("", "empty key"))

try:
    os.getenv(42)
except TypeError:
    print("TypeError")
