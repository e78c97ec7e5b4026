# status: 1
# KeyboardInterrupt is a BaseException: handlers for Exception let it through, and uncaught it
# prints its traceback and ends the program with status 1.
def work():
    raise KeyboardInterrupt
for handler in ('exception', 'base'):
    try:
        try:
            work()
        except Exception:
            print('wrong handler')
    except BaseException as e:
        print(handler, repr(e), isinstance(e, Exception))
work()
