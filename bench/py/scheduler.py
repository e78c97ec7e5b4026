# Objects and method calls: a round-robin scheduler of tasks exchanging packets.
class Packet:
    def __init__(self, dest, kind, payload):
        self.dest = dest
        self.kind = kind
        self.payload = payload
        self.link = None

class Task:
    def __init__(self, ident, priority):
        self.ident = ident
        self.priority = priority
        self.queue = []
        self.handled = 0
        self.checksum = 0

    def post(self, packet):
        self.queue.append(packet)

    def ready(self):
        return len(self.queue) > 0

    def run(self, sched):
        packet = self.queue.pop(0)
        self.handled += 1
        self.checksum = (self.checksum * 31 + packet.payload + packet.kind) % 1000003
        return self.work(sched, packet)

    def work(self, sched, packet):
        return None

class Worker(Task):
    def work(self, sched, packet):
        nxt = (self.ident + packet.payload) % sched.count
        packet.payload = (packet.payload * 7 + 3) % 101
        packet.dest = nxt
        return packet

class Device(Task):
    def work(self, sched, packet):
        packet.kind = 1 - packet.kind
        packet.dest = (packet.dest * 3 + 1) % sched.count
        return packet

class Scheduler:
    def __init__(self, count):
        self.count = count
        self.tasks = []
        for i in range(count):
            if i % 3 == 0:
                self.tasks.append(Device(i, i % 5))
            else:
                self.tasks.append(Worker(i, i % 7))

    def schedule(self, rounds):
        switches = 0
        for r in range(rounds):
            for t in self.tasks:
                if t.ready():
                    p = t.run(self)
                    switches += 1
                    if p is not None:
                        self.tasks[p.dest].post(p)
        return switches

s = Scheduler(24)
for i in range(48):
    s.tasks[i % 24].post(Packet(i % 24, i % 2, i))
n = s.schedule(56000)
total = 0
for t in s.tasks:
    total = (total * 17 + t.checksum + t.handled) % 1000000007
print(n, total)
