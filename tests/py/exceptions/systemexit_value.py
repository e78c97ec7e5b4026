# status: 3
# SystemExit ends the program with its integer value as the status, running finally clauses on
# the way out; except Exception does not stop it.
import sys
try:
    try:
        sys.exit(3)
    except Exception:
        print('not here')
    finally:
        print('finally ran')
except SystemExit as e:
    print('caught', repr(e), e.args)
try:
    raise SystemExit
except SystemExit as e:
    print('bare', e.args)
def leave():
    try:
        raise SystemExit(3)
    finally:
        print('leaving')
leave()
print('not reached')
