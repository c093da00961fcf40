"""Disk reports of one simulated agent, built from a fixture report.

The fixture gives every section an agent writes; the agent's state (its host name and its disks)
replaces the computer name, the disk sections and the volume list. Reports are written the way
the agent writes them: declaration first, the root alone on the second and last line, one element
per line, record lists as attributes.
"""

import copy
import xml.etree.ElementTree as ET

DISK_PREFIX = "Physical_Disk_Information_Disk_"


class TDisk:
    """One disk of a simulated agent; the rest of its section comes from its template."""

    def __init__(self, number, template, model, firmware, serial, health, temperature):
        self.number = number
        self.template = template
        self.model = model
        self.firmware = firmware
        self.serial = serial
        self.health = health
        self.temperature = temperature
        self.performance = 100

    def to_json(self):
        return {"disk": self.number, "model": self.model, "firmware": self.firmware,
                "serial": self.serial, "health": self.health,
                "temperature": self.temperature, "performance": self.performance}


class TReportBase:
    """The parsed fixture: the sections around the disks and the disk templates."""

    def __init__(self, path):
        root = ET.parse(path).getroot()
        self.root_tag = root.tag
        self.sections = []      # (element or None): None marks where the disks go
        self.templates = []
        for child in root:
            if child.tag.startswith(DISK_PREFIX):
                if not self.templates:
                    self.sections.append(None)
                self.templates.append(child)
            else:
                self.sections.append(child)
        if not self.templates:
            raise ValueError(f"{path}: the base report lists no disk")

    def template_values(self, index):
        summary = self.templates[index].find("Hard_Disk_Summary")
        text = lambda name: (summary.findtext(name) or "").strip()
        return {"model": text("Hard_Disk_Model_ID"), "firmware": text("Firmware_Revision"),
                "serial": text("Hard_Disk_Serial_Number"),
                "health": _leading_int(text("Health"), 100),
                "temperature": _leading_int(text("Current_Temperature"), 35)}

    def build(self, host_name, address, disks, padding_bytes=0):
        """The report text (str) of an agent with these disks."""
        lines = ['<?xml version="1.0" encoding="UTF-8"?>', f"<{self.root_tag}>"]
        for section in self.sections:
            if section is None:
                for disk in sorted(disks, key=lambda d: d.number):
                    _write(self._disk_element(disk), lines)
            elif section.tag == "General_Information":
                _write(self._general(section, host_name, address), lines)
            elif section.tag == "Partition_Information":
                _write(_volumes(section.tag, disks), lines)
            elif section.tag == "Errors" and padding_bytes > 0:
                _write(_padded_errors(section, padding_bytes), lines)
            else:
                _write(section, lines)
        lines.append(f"</{self.root_tag}>")
        return lines

    def _general(self, section, host_name, address):
        general = copy.deepcopy(section)
        _set_text(general, "Computer_Information/Computer_Name", host_name)
        _set_text(general, "Computer_Information/IP_Address", address)
        return general

    def _disk_element(self, disk):
        element = copy.deepcopy(self.templates[disk.template % len(self.templates)])
        element.tag = f"{DISK_PREFIX}{disk.number}"
        summary = "Hard_Disk_Summary/"
        _set_text(element, summary + "Hard_Disk_Number", str(disk.number))
        _set_text(element, summary + "Hard_Disk_Model_ID", disk.model)
        _set_text(element, summary + "Firmware_Revision", disk.firmware)
        _set_text(element, summary + "Hard_Disk_Serial_Number", disk.serial)
        _set_text(element, summary + "Health", f"{disk.health} %")
        _set_text(element, summary + "Performance", f"{disk.performance} %")
        _set_text(element, summary + "Current_Temperature", f"{disk.temperature} C")
        for record in element.iterfind("S.M.A.R.T./Attribute"):
            if record.get("ID") == "194":
                record.set("Data", f"{max(disk.temperature, 0):012X}")
        return element


def _leading_int(text, default):
    digits = ""
    for ch in text:
        if not ch.isdigit():
            break
        digits += ch
    return int(digits) if digits else default


def _set_text(element, path, value):
    found = element.find(path)
    if found is not None:
        found.text = value


def _volumes(tag, disks):
    """One volume per disk, C: first; with three disks or more, D: spans disks 1 and 2."""
    numbers = sorted(d.number for d in disks)
    groups = []
    if numbers:
        groups.append([numbers[0]])
    rest = numbers[1:]
    if len(rest) >= 2:
        groups.append(rest[:2])
        rest = rest[2:]
    groups.extend([n] for n in rest)
    section = ET.Element(tag)
    for i, group in enumerate(groups[:23]):
        letter = chr(ord("C") + i)
        total = 476928 * len(group)
        ET.SubElement(section, "Partition", {
            "Drive": f"{letter}: (#{'-'.join(str(n) for n in group)})",
            "Total_Space": str(total), "Free_Space": str(total // (3 + i))})
    return section


def _padded_errors(section, padding_bytes):
    padded = copy.deepcopy(section)
    line = "read retry at LBA " + "0123456789ABCDEF" * 60
    count = padding_bytes // (len(line) + 30) + 1
    for n in range(count):
        ET.SubElement(padded, f"Error_{n + 100}").text = line
    return padded


def _escape(text, attribute=False):
    text = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    if attribute:
        text = text.replace('"', "&quot;")
    return text


def _write(element, lines):
    attributes = "".join(f' {k}="{_escape(v, True)}"' for k, v in element.attrib.items())
    children = list(element)
    if children:
        lines.append(f"<{element.tag}{attributes}>")
        for child in children:
            _write(child, lines)
        lines.append(f"</{element.tag}>")
    elif attributes:
        lines.append(f"<{element.tag}{attributes}/>")
    else:
        lines.append(f"<{element.tag}>{_escape((element.text or '').strip())}</{element.tag}>")
