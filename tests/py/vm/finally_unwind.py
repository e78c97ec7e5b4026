# return, break and continue leaving try/finally and with blocks: the finally code runs once,
# a return inside finally replaces the value, a break in such a finally cancels the return.
def ret_through_finally():
    try:
        return "body"
    finally:
        print("finally ran")
print(ret_through_finally())
def finally_replaces():
    try:
        return 1
    finally:
        return 2
print(finally_replaces())
def break_cancels_return():
    for i in range(3):
        try:
            return "lost"
        finally:
            break
    return "after loop"
print(break_cancels_return())
def break_out_of_for_in_try():
    try:
        for i in range(10):
            if i == 2:
                break
    finally:
        print("outer finally", i)
    for x in [1, 2, 3]:
        try:
            if x == 2:
                break
        finally:
            print("inner finally", x)
    return x
print(break_out_of_for_in_try())
def continue_through():
    out = []
    for i in range(3):
        try:
            if i == 1:
                continue
            out.append(i)
        finally:
            out.append("f%d" % i)
    return out
print(continue_through())
def nested():
    try:
        try:
            return "inner"
        finally:
            print("first")
    finally:
        print("second")
print(nested())
def exc_in_finally_body():
    try:
        raise ValueError("a")
    finally:
        print("cleanup")
try:
    exc_in_finally_body()
except ValueError as e:
    print("caught", e)
def loop_with_finally_and_else():
    for i in range(2):
        try:
            pass
        finally:
            pass
    else:
        return "else"
print(loop_with_finally_and_else())
def while_break():
    n = 0
    while True:
        try:
            n += 1
            if n == 3:
                break
        finally:
            print("n", n)
    return n
print(while_break())
