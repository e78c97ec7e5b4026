# status: 1
# An exception whose __str__ raises: str() and print() pass the error on, while printing its
# report (through traceback or at the end of the program) puts a placeholder in its place.
import traceback
class Broken(Exception):
    def __str__(self):
        raise ValueError('str failed')
class BrokenCause(Exception):
    pass
try:
    raise Broken('a')
except Broken as e:
    try:
        print(e)
    except ValueError as v:
        print('print raised', v)
    traceback.print_exception(e)
    print('after report')
try:
    try:
        raise Broken('inner')
    except Broken as b:
        raise BrokenCause('outer') from b
except BrokenCause as e:
    traceback.print_exception(e)
raise Broken('at the end')
