# status: 1
# An uncaught exception ends the program with status 1 after printing its chain: the handled
# exception first, its separator, then the one that escaped. Output printed before stays.
def parse(text):
    return int(text)

def load(text):
    try:
        return parse(text)
    except ValueError as e:
        raise KeyError('bad entry') from e

def run():
    try:
        load('x1')
    finally:
        print('cleanup ran')

try:
    run()
except KeyError:
    try:
        {}['missing']
    except KeyError as e2:
        print('nested handler', repr(e2.__context__))
print('before the end')
try:
    run()
except KeyError:
    [][0]
