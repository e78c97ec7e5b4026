try:
    while True:
        pass
except KeyboardInterrupt:
    print("c1")
print("between")
i=0
while True:
    i+=1
