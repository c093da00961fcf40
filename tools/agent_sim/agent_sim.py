#!/usr/bin/python3
"""Agent simulator: a fleet of client agents on loopback ports, all in one process.

Each agent listens on 127.0.0.1 and answers one command per connection:
  "CMXML"   the disk report as text lines (CR LF), then the line ":EOD:";
  "CMXML2"  the report package (test mode): an 8-byte big-endian length, the package, then
            ":EOD:". Packages are made by tools/report_package.py, which needs the module
            Cryptodome (Debian: python3-pycryptodome); without either "CMXML2" is refused
            (the connection is closed) and the ready line says "package": false.
  "CMSTATUS" product, version, run mode, uptime, "PC=" and "IP=" lines, then ":EOD:";
  "CMGETCFG" the stored configuration, "**ACT**" and the stored actions, then ":EOD:";
  "CMPROJECTLOG" the stored project log, then ":EOD:";
  "CMSTARTAPP", "CMSTARTSERVICE" switch the run mode: "OK" (or the refusal), then ":EOD:";
  packets   "CMSETCFG" (stores the files; one reply after ":EOD:"), "CMUPDATE" (a reply
            after every ":ES:" and ":EOD:"), and "CMSTART", "CMMSG", "CMCLEARPROJECTLOG",
            "CMDISKTEST", "CMACOUSTIC", "CMDISKCLEARALERTS" (a reply after every line).
            Replies are "OK", or the refusal text at the chosen reply of the connection.
Stored files are bytes in the agent's code page (Windows-1252). Every byte an agent
receives is recorded per connection and can be read back through the control port.
Reports are built from tests/fixtures/reports/three_disks.xml; every agent gets its own host
name, between 1 and 3 disks with their own serials, temperatures and health.

Usage:
  /usr/bin/python3 tools/agent_sim/agent_sim.py --count 2000 --base-port 40000
  /usr/bin/python3 tools/agent_sim/agent_sim.py --count 3 --base-port 0 --control-port 0 \
      --fault 1=garbage --fault 2=down

The options, the fault modes and the module that "CMXML2" needs: agent_sim.py --help.
The package tool is imported, and make_package([("Report", report_bytes)], compress=True,
encrypt=True) makes each agent's package.

When every agent listens, one JSON line goes to stdout:
  {"ready": true, "ports": [...], "control_port": P, "package": true|false, "package_note": "..."}

Control port: one JSON object per line, one JSON reply per line ({"ok": true, ...} or
{"ok": false, "error": "..."}). "agent" is an index or "*" where noted.
  {"cmd": "get", "agent": 0}                               state and poll count of the agent
  {"cmd": "set", "agent": 0|"*", "fault": "slow", "host_name": "X", "slow_delay": 0.2}
  {"cmd": "disk", "agent": 0, "disk": 1, "temperature": 55, "health": 40, "performance": 90,
   "serial": "...", "model": "...", "firmware": "..."}
  {"cmd": "add_disk", "agent": 0, ...optional disk fields}  replies the new disk number
  {"cmd": "remove_disk", "agent": 0, "disk": 2}
  {"cmd": "set", "agent": 0, "product": "Korvanel", "version": "6.1.0", "service": false,
   "uptime": 90061 (null: no uptime line, nor "PC="/"IP=" lines), "config": "...",
   "actions": "...", "project_log": "..." (files as bytes: one character per byte),
   "refuse_section": 1 (the reply of the connection, counted from 0, that refuses; null:
   none), "refuse_reply": "ERR"}
  {"cmd": "received", "agent": 0, "clear": true}           bytes received per connection
                                                           (one character per byte)
  {"cmd": "stats"}                                         total polls and connections;
                                                           "replying": connections whose reply
                                                           is not yet sent whole, now, and
                                                           "most_replying": the most at once
  {"cmd": "quit"}                                          stops the simulator
A change applies to the next report; a fault change applies to the next connection.
"""

import argparse
import asyncio
import importlib.util
import json
import os
import random
import resource
import socket
import struct
import sys

from sim_report import TDisk, TReportBase

ADDRESS = "127.0.0.1"
END_OF_DATA = ":EOD:"
CMD_REPORT = "CMXML"
CMD_PACKAGE = "CMXML2"
CMD_STATUS = "CMSTATUS"
CMD_GET_CONFIG = "CMGETCFG"
CMD_PROJECT_LOG = "CMPROJECTLOG"
CMD_SET_CONFIG = "CMSETCFG"
CMD_UPDATE = "CMUPDATE"
# Switch a running agent to application or service mode; one reply, then ":EOD:".
MODE_COMMANDS = {"CMSTARTAPP": False, "CMSTARTSERVICE": True}
# Packets whose every line is answered.
LINE_PACKETS = ("CMSTART", "CMMSG", "CMCLEARPROJECTLOG", "CMDISKTEST", "CMACOUSTIC",
                "CMDISKCLEARALERTS")
END_OF_SECTION = ":ES:"
ACTIONS_MARK = "**ACT**"
CUSTOM_MARK = b"!!Custom="
CODE_PAGE = "cp1252"
PRODUCT = "Korvanel"
DEFAULT_CONFIG = ("[KVL]\r\nDisplay=No\r\nLoad=Yes\r\nLang=-1\r\n[Email]\r\n"
                  "Subject=Alerte disque \u00e9t\u00e9 \u20ac\r\n").encode(CODE_PAGE)
DEFAULT_ACTIONS = "[Projects]\r\nCount=1\r\n[Project1]\r\nName=Sauvegarde\r\n".encode(CODE_PAGE)
# The agent's layout: a section per day (days since 30 December 1899), a key per run
# (the project, then how it was started), the outcome code and the time as the value.
DEFAULT_PROJECT_LOG = ("[46037]\r\nSauvegarde,1=0,10:00:00,0\r\n"
                       "Sauvegarde,MANUAL,2=1,10:05:00,0\r\n").encode(CODE_PAGE)
MAX_COMMAND_LINE = 16384
COMMAND_TIMEOUT = 60.0
LONG_LINE = 70000
CONTROL_COMMANDS = ("get", "set", "disk", "add_disk", "remove_disk", "received", "stats", "quit")
FAULTS = ("ok", "down", "hang", "garbage", "cutoff", "huge", "slow", "empty", "longline")
TOOLS_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_BASE = os.path.join(os.path.dirname(TOOLS_DIR), "tests", "fixtures", "reports",
                            "three_disks.xml")


class TAgent:
    def __init__(self, index, port, host_name, disks, seed):
        self.index = index
        self.port = port
        self.host_name = host_name
        self.disks = disks
        self.fault = "ok"
        self.slow_delay = None
        self.polls = 0
        self.rng = random.Random(seed * 1000003 + index)
        self.server = None
        self.holder = None      # a bound socket that does not listen: connections are refused
        self.version = 0
        self.cache = {}
        self.product = PRODUCT
        self.agent_version = "6.1.0"
        self.service = False
        self.uptime = 90061
        self.config = DEFAULT_CONFIG
        self.actions = DEFAULT_ACTIONS
        self.project_log = DEFAULT_PROJECT_LOG
        self.custom = None          # the last "!!Custom=" command of a configuration
        self.refuse_section = None  # the reply of a connection (from 0) that refuses
        self.refuse_reply = "ERR"
        self.received = []          # bytes received, one entry per connection

    def changed(self):
        self.version += 1
        self.cache.clear()

    def state(self):
        return {"agent": self.index, "port": self.port, "host_name": self.host_name,
                "fault": self.fault, "polls": self.polls,
                "disks": [d.to_json() for d in sorted(self.disks, key=lambda d: d.number)],
                "product": self.product, "version": self.agent_version, "service": self.service,
                "uptime": self.uptime, "config": self.config.decode("latin-1"),
                "actions": self.actions.decode("latin-1"),
                "project_log": self.project_log.decode("latin-1"), "custom": self.custom,
                "refuse_section": self.refuse_section, "refuse_reply": self.refuse_reply}

    def status_lines(self):
        lines = [self.product, self.agent_version, "SERVICE" if self.service else "APPLICATION"]
        # Agents old enough to leave out the uptime know no further lines either.
        if self.uptime is not None:
            lines += [str(self.uptime), f"PC={self.host_name}", f"IP={ADDRESS}"]
        return lines

    def free_disk_number(self):
        used = {d.number for d in self.disks}
        return next(n for n in range(101) if n not in used)


class TFleet:
    def __init__(self, args):
        self.args = args
        self.base = TReportBase(args.base)
        self.agents = []
        self.connections = 0
        # Connections between their accept and the last line of their reply: the last line
        # ends a download at the server, which may open its next one as soon as it has read it.
        self.replying = set()
        self.most_replying = 0
        self.stop = asyncio.Event()
        self.make_package, self.package_note = load_package_maker(args.package_tool)

    # ----- agents and their disks

    def new_agent(self, index, port):
        count = 3 - index % 3
        disks = [self.new_disk(index, n, n) for n in range(count)]
        return TAgent(index, port, f"{self.args.name_prefix}{index:05d}", disks, self.args.seed)

    def new_disk(self, index, number, template, extra=0):
        values = self.base.template_values(template % len(self.base.templates))
        spread = (index * 37 + number * 11 + extra * 5 + self.args.seed) % 45
        serial = f"{values['serial'][:4]}{index:05d}{number:02d}{extra:02d}"
        return TDisk(number, template, values["model"], values["firmware"], serial,
                     health=100 - spread, temperature=30 + spread % 20)

    def after_report(self, agent):
        agent.polls += 1
        if self.args.vary:
            for disk in agent.disks:
                disk.temperature = min(70, max(20, disk.temperature + agent.rng.choice((-1, 1))))
            agent.changed()
        churn = self.args.churn
        # Spread: agent i counts from i, so a fleet's changes fall on different cycles.
        count = agent.polls + (agent.index if self.args.churn_spread else 0)
        if churn and count % churn == 0:
            extra = [d for d in agent.disks if d.number >= 90]
            if extra:
                agent.disks.remove(extra[0])
            else:
                agent.disks.append(self.new_disk(agent.index, 90, agent.polls, extra=agent.polls))
            agent.changed()

    def report_lines(self, agent, padding=0):
        if padding:  # too big to keep
            return self.base.build(agent.host_name, ADDRESS, agent.disks, padding)
        if "lines" not in agent.cache:
            agent.cache["lines"] = self.base.build(agent.host_name, ADDRESS, agent.disks)
        return agent.cache["lines"]

    def package(self, agent):
        if "package" not in agent.cache:
            text = "\r\n".join(self.report_lines(agent)) + "\r\n"
            agent.cache["package"] = self.make_package(text.encode("ascii", "replace"))
        return agent.cache["package"]

    # ----- listening

    async def start(self):
        for index in range(self.args.count):
            port = self.args.base_port + index if self.args.base_port else 0
            agent = self.new_agent(index, port)
            self.agents.append(agent)
            await self.bring_up(agent)
        for spec in self.args.fault:
            target, _, mode = spec.partition("=")
            for agent in self.select(target):
                await self.set_fault(agent, mode)

    async def bring_up(self, agent):
        if agent.holder is not None:
            agent.holder.close()
            agent.holder = None
        agent.server = await asyncio.start_server(
            lambda r, w, a=agent: self.serve(a, r, w), ADDRESS, agent.port,
            limit=MAX_COMMAND_LINE + 2, reuse_address=True, backlog=64)
        agent.port = agent.server.sockets[0].getsockname()[1]

    def take_down(self, agent):
        if agent.server is not None:
            agent.server.close()
            agent.server = None
        holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind((ADDRESS, agent.port))
        agent.holder = holder

    async def set_fault(self, agent, mode):
        if mode not in FAULTS:
            raise ValueError(f"unknown fault {mode!r}; one of {', '.join(FAULTS)}")
        if mode == "down" and agent.fault != "down":
            self.take_down(agent)
        elif mode != "down" and agent.fault == "down":
            await self.bring_up(agent)
        agent.fault = mode

    def select(self, target):
        if str(target) == "*":
            return list(self.agents)
        index = int(target)
        if not 0 <= index < len(self.agents):
            raise ValueError(f"no agent {index}")
        return [self.agents[index]]

    # ----- one connection

    async def serve(self, agent, reader, writer):
        self.connections += 1
        self.replying.add(writer)
        self.most_replying = max(self.most_replying, len(self.replying))
        received = bytearray()
        agent.received.append(received)

        async def read_line():
            line = await asyncio.wait_for(reader.readline(), COMMAND_TIMEOUT)
            received.extend(line)
            return line

        try:
            line = await read_line()
            command = line.decode("ascii", "replace").rstrip("\r\n")
            if agent.fault == "hang":
                while chunk := await reader.read(4096):
                    received.extend(chunk)
            elif command == CMD_REPORT:
                await self.send_report(agent, writer)
                self.after_report(agent)
            elif command == CMD_PACKAGE and self.make_package is not None:
                await self.send_package(agent, writer)
                self.after_report(agent)
            elif command == CMD_PACKAGE:
                print(f"agent {agent.index}: {CMD_PACKAGE} refused: {self.package_note}",
                      file=sys.stderr, flush=True)
            elif command == CMD_STATUS:
                await self.send_reply(agent, writer, agent.status_lines())
            elif command == CMD_GET_CONFIG:
                lines = file_lines(agent.config)
                if agent.actions:
                    lines += [ACTIONS_MARK.encode()] + file_lines(agent.actions)
                await self.send_reply(agent, writer, lines)
            elif command == CMD_PROJECT_LOG:
                await self.send_reply(agent, writer, file_lines(agent.project_log))
            elif command in MODE_COMMANDS:
                refused = agent.refuse_section == 0
                if not refused:
                    agent.service = MODE_COMMANDS[command]
                await self.send_reply(agent, writer, [agent.refuse_reply if refused else "OK"])
            elif command in (CMD_SET_CONFIG, CMD_UPDATE) or command.startswith(LINE_PACKETS):
                await self.serve_packet(agent, command, line, read_line, writer)
        except (asyncio.TimeoutError, ConnectionError, ValueError, asyncio.LimitOverrunError):
            pass
        finally:
            self.replying.discard(writer)
            writer.close()

    async def serve_packet(self, agent, command, first, read_line, writer):
        """Answers a packet line by line until the server closes the connection."""
        replies = 0
        lines = []
        line = first
        while line:
            text = line.rstrip(b"\r\n")
            lines.append(text)
            if command == CMD_SET_CONFIG:
                due = text == END_OF_DATA.encode()
            elif command == CMD_UPDATE:
                due = text in (END_OF_SECTION.encode(), END_OF_DATA.encode())
            else:
                due = True
            if due:
                refused = replies == agent.refuse_section
                replies += 1
                if agent.fault == "cutoff":
                    return
                if not refused and command == CMD_SET_CONFIG:
                    store_configuration(agent, lines[1:-1])
                reply = agent.refuse_reply if refused else "OK"
                if agent.fault == "garbage":
                    reply = "".join(chr(agent.rng.randrange(33, 127)) for _ in range(60))
                elif agent.fault == "empty":
                    reply = ""
                elif agent.fault == "longline":
                    reply = reply + "L" * LONG_LINE
                await self.send_lines(agent, writer, [reply])
            line = await read_line()

    async def send_reply(self, agent, writer, lines):
        """A reply of lines ended by ":EOD:", changed by the agent's fault."""
        fault = agent.fault
        lines = list(lines) + [END_OF_DATA]
        if fault == "empty":
            lines = [END_OF_DATA]
        elif fault == "garbage":
            noise = lambda: "".join(chr(agent.rng.randrange(33, 127)) for _ in range(60))
            lines = [noise() for _ in range(20)] + [END_OF_DATA]
        elif fault == "longline":
            lines.insert(1, "L" * LONG_LINE)
        elif fault == "cutoff":
            lines = lines[:len(lines) // 2]
        await self.send_lines(agent, writer, lines)

    async def send_lines(self, agent, writer, lines):
        delay = agent.slow_delay if agent.slow_delay is not None else self.args.slow_delay
        for at, line in enumerate(lines):
            if isinstance(line, str):
                line = line.encode("ascii", "replace")
            if at == len(lines) - 1:
                self.replying.discard(writer)
            writer.write(line + b"\r\n")
            if agent.fault == "slow":
                await writer.drain()
                await asyncio.sleep(delay)
            elif writer.transport.get_write_buffer_size() > 1 << 20:
                await writer.drain()
        await writer.drain()

    async def send_report(self, agent, writer):
        fault = agent.fault
        if fault == "empty":
            lines = [END_OF_DATA]
        elif fault == "garbage":
            noise = lambda: "".join(chr(agent.rng.randrange(33, 127)) for _ in range(60))
            lines = [noise() for _ in range(20)] + [END_OF_DATA]
        elif fault == "huge":
            lines = self.report_lines(agent, self.args.huge_mb << 20) + [END_OF_DATA]
        elif fault == "longline":
            lines = list(self.report_lines(agent))
            at = next(i for i, l in enumerate(lines) if l.startswith("<Description>"))
            lines[at] = "<Description>" + "L" * (LONG_LINE - 27) + "</Description>"
            lines.append(END_OF_DATA)
        else:
            lines = self.report_lines(agent) + [END_OF_DATA]
        if fault == "cutoff":
            lines = lines[:len(lines) // 2]
        await self.send_lines(agent, writer, lines)

    async def send_package(self, agent, writer):
        fault = agent.fault
        if fault == "garbage":
            writer.write(b"\xff" * 8 + bytes(agent.rng.randrange(256) for _ in range(64)))
            await writer.drain()
            return
        package = b"" if fault == "empty" else self.package(agent)
        if fault == "huge":
            writer.write(struct.pack(">q", self.args.huge_mb << 20))
            chunk = bytes(1 << 16)
            for _ in range((self.args.huge_mb << 20) // len(chunk)):
                writer.write(chunk)
                await writer.drain()
            writer.write(END_OF_DATA.encode() + b"\r\n")
            await writer.drain()
            return
        writer.write(struct.pack(">q", len(package)))
        if fault == "cutoff":
            writer.write(package[:len(package) // 2])
        elif fault == "slow":
            delay = agent.slow_delay if agent.slow_delay is not None else self.args.slow_delay
            for at in range(0, len(package), 512):
                writer.write(package[at:at + 512])
                await writer.drain()
                await asyncio.sleep(delay)
            writer.write(END_OF_DATA.encode() + b"\r\n")
        else:
            writer.write(package + END_OF_DATA.encode() + b"\r\n")
        await writer.drain()

    # ----- control port

    async def control(self, reader, writer):
        try:
            while not self.stop.is_set():
                line = await reader.readline()
                if not line:
                    break
                try:
                    reply = await self.control_command(json.loads(line))
                except (ValueError, KeyError, TypeError, OSError) as error:
                    reply = {"ok": False, "error": str(error)}
                writer.write(json.dumps(reply).encode() + b"\n")
                await writer.drain()
        except ConnectionError:
            pass
        finally:
            writer.close()

    async def control_command(self, request):
        cmd = request["cmd"]
        if cmd not in CONTROL_COMMANDS:
            raise ValueError(f"unknown command {cmd!r}")
        if cmd == "stats":
            return {"ok": True, "polls": sum(a.polls for a in self.agents),
                    "connections": self.connections, "replying": len(self.replying),
                    "most_replying": self.most_replying}
        if cmd == "quit":
            self.stop.set()
            return {"ok": True}
        agents = self.select(request["agent"])
        if cmd == "get":
            return {"ok": True, "agent": agents[0].state()}
        if cmd == "received":
            agent = agents[0]
            connections = [bytes(c).decode("latin-1") for c in agent.received]
            if request.get("clear"):
                agent.received = []
            return {"ok": True, "connections": connections}
        if cmd == "set":
            for agent in agents:
                if "fault" in request:
                    await self.set_fault(agent, request["fault"])
                if "slow_delay" in request:
                    agent.slow_delay = float(request["slow_delay"])
                if "host_name" in request:
                    agent.host_name = str(request["host_name"])
                apply_job_fields(agent, request)
                agent.changed()
            return {"ok": True}
        agent = agents[0]
        if cmd == "add_disk":
            number = agent.free_disk_number()
            disk = self.new_disk(agent.index, number, number, extra=agent.version + 1)
            apply_disk_fields(disk, request)
            agent.disks.append(disk)
            agent.changed()
            return {"ok": True, "disk": number}
        disk = next((d for d in agent.disks if d.number == int(request["disk"])), None)
        if disk is None:
            raise ValueError(f"agent {agent.index} has no disk {request['disk']}")
        if cmd == "disk":
            apply_disk_fields(disk, request)
        else:
            agent.disks.remove(disk)
        agent.changed()
        return {"ok": True}


def file_lines(data):
    """The lines of a stored file, as bytes without their ends."""
    if not data:
        return []
    lines = data.replace(b"\r\n", b"\n").split(b"\n")
    return lines[:-1] if data.endswith(b"\n") else lines


def join_lines(lines):
    return b"".join(line + b"\r\n" for line in lines)


def store_configuration(agent, lines):
    """The lines of a "CMSETCFG" packet between the command and ":EOD:": the configuration,
    then after "**ACT**" the actions; a "!!Custom=" line is a command, not part of a file."""
    config, actions = [], None
    target = config
    for line in lines:
        if line.startswith(CUSTOM_MARK):
            agent.custom = line[len(CUSTOM_MARK):].decode(CODE_PAGE, "replace")
        elif line == ACTIONS_MARK.encode() and actions is None:
            actions = []
            target = actions
        else:
            target.append(line)
    agent.config = join_lines(config)
    if actions is not None:
        agent.actions = join_lines(actions)


def apply_job_fields(agent, request):
    if "product" in request:
        agent.product = str(request["product"])
    if "version" in request:
        agent.agent_version = str(request["version"])
    if "service" in request:
        agent.service = bool(request["service"])
    if "uptime" in request:
        agent.uptime = None if request["uptime"] is None else int(request["uptime"])
    for name in ("config", "actions", "project_log"):
        if name in request:
            setattr(agent, name, str(request[name]).encode("latin-1"))
    if "refuse_section" in request:
        value = request["refuse_section"]
        agent.refuse_section = None if value is None else int(value)
    if "refuse_reply" in request:
        agent.refuse_reply = str(request["refuse_reply"])


def apply_disk_fields(disk, request):
    for name in ("temperature", "health", "performance"):
        if name in request:
            setattr(disk, name, int(request[name]))
    for name in ("serial", "model", "firmware"):
        if name in request:
            setattr(disk, name, str(request[name]))


def load_package_maker(path):
    """The package generator's make_package, or None and the reason."""
    if not os.path.exists(path):
        return None, f"{path} not found: no report packages"
    try:
        spec = importlib.util.spec_from_file_location("report_package", path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
    except ModuleNotFoundError as error:  # the cipher module is not in the standard library
        return None, (f"{path} cannot be loaded: {error} (the module {error.name} comes with Debian's "
                      f"python3-pycryptodome)" if error.name == "Cryptodome" else f"{path} cannot be loaded: {error}")
    except Exception as error:  # a broken generator must not stop the plain reports
        return None, f"{path} cannot be loaded: {error}"
    make = getattr(module, "make_package", None)
    if not callable(make):
        return None, f"{path} has no make_package(entries) -> bytes"
    # Agents in test mode send the report compressed and enciphered with the built-in key.
    return (lambda report: bytes(make([("Report", report)], compress=True, encrypt=True))), \
        "report_package.make_package"


FAULT_MODES = """fault modes (--fault I=MODE, I an agent's index or "*" for all):
  ok        a normal report
  down      connection refused
  hang      reads the command and never answers
  garbage   random bytes as lines (CMXML2: an invalid length)
  cutoff    half of the reply, then the connection closes (no ":EOD:")
  huge      a report (or package length) of --huge-mb MiB
  slow      one line every --slow-delay seconds
  empty     ":EOD:" at once (CMXML2: length 0)
  longline  a report with one line of 70000 characters

"CMXML2" (the report package) needs the package tool's cipher module, Cryptodome, which is
not in Python's standard library: on Debian the package python3-pycryptodome
(apt-get install python3-pycryptodome). Without it "CMXML2" is refused and every other
command works. The control port's commands are listed at the top of this file."""


def parse_args(argv):
    parser = argparse.ArgumentParser(
        description="Fleet of simulated agents on 127.0.0.1: each answers the agent protocol on its own "
                    "port; one JSON line on stdout says when all listen.",
        epilog=FAULT_MODES, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=1, metavar="N", help="agents (default 1)")
    parser.add_argument("--base-port", type=int, default=0, metavar="P",
                        help="agent i listens on P + i; 0 (the default) gives every agent a free port")
    parser.add_argument("--control-port", type=int, default=None, metavar="P",
                        help="JSON control port on 127.0.0.1 (0: a free port; default: none)")
    parser.add_argument("--fault", action="append", default=[], metavar="I=MODE",
                        help="fault of agent I (\"*\" for all), repeatable; modes below")
    parser.add_argument("--huge-mb", type=int, default=20, metavar="M", help="size of a huge reply (default 20)")
    parser.add_argument("--slow-delay", type=float, default=1.0, metavar="S",
                        help="seconds between the lines of a slow reply (default 1.0)")
    parser.add_argument("--vary", action="store_true", help="temperatures drift by one degree after every report")
    parser.add_argument("--churn", type=int, default=0, metavar="K",
                        help="every K-th report of an agent adds a disk, the next K-th removes it")
    parser.add_argument("--churn-spread", action="store_true",
                        help="agent i counts its reports for --churn from i, so that the changes spread over the "
                             "fleet's cycle")
    parser.add_argument("--name-prefix", default="SIM-", metavar="T",
                        help="host names are T and a five-digit index (default \"SIM-\")")
    parser.add_argument("--base", default=DEFAULT_BASE, metavar="FILE",
                        help="the base report (default tests/fixtures/reports/three_disks.xml)")
    parser.add_argument("--seed", type=int, default=1, metavar="N", help="seed of the per-agent variations (default 1)")
    parser.add_argument("--package-tool", default=os.path.join(TOOLS_DIR, "report_package.py"), metavar="FILE",
                        help="the report package generator for \"CMXML2\" (default tools/report_package.py)")
    args = parser.parse_args(argv)
    if args.count < 1 or args.base_port < 0 or args.base_port + args.count > 65536:
        parser.error("--count and --base-port must give ports from 1 to 65535")
    return args


def raise_file_limit(count):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = min(hard, max(soft, count * 2 + 256))
    if wanted > soft:
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))


async def run(args):
    fleet = TFleet(args)
    try:
        await fleet.start()
    except (OSError, ValueError) as error:
        print(f"agent_sim: {error}", file=sys.stderr, flush=True)
        return 1
    control_port = None
    if args.control_port is not None:
        control = await asyncio.start_server(fleet.control, ADDRESS, args.control_port)
        control_port = control.sockets[0].getsockname()[1]
    if fleet.make_package is None:
        print(f"agent_sim: {fleet.package_note}; {CMD_PACKAGE} is refused",
              file=sys.stderr, flush=True)
    print(json.dumps({"ready": True, "ports": [a.port for a in fleet.agents],
                      "control_port": control_port, "package": fleet.make_package is not None,
                      "package_note": fleet.package_note}), flush=True)
    await fleet.stop.wait()
    return 0


def main(argv):
    args = parse_args(argv)
    raise_file_limit(args.count)
    try:
        return asyncio.run(run(args))
    except KeyboardInterrupt:
        return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
