#!/usr/bin/env python3
"""Writes bench.j2: a 1,000-line code-generation template with 24 loops over the records."""
import sys

SECTION = '''
# ---- section {n}: {{{{ title }}}} ----
{{% for r in records if r.team == '{team}' %}}
{{% if loop.first %}}
# first of {team}: {{{{ loop.length }}}} records
{{% endif %}}
def handler_{n}_{{{{ r.id }}}}(request):  # {{{{ r.name|upper }}}}
    """{{{{ r.method }}}} {{{{ r.name|replace('_', ' ')|title }}}} ({{{{ '%05d'|format(r.id) }}}})."""
    tags = [{{{{ r.tags|map('tojson')|join(', ') }}}}]
    {{% if r.active and r.score > 50 %}}
    score = {{{{ r.score|round(1) }}}}  # {{{{ loop.index }}}}/{{{{ loop.length }}}}
    {{% elif r.active %}}
    score = {{{{ r.score|int }}}}
    {{% else %}}
    score = None  # inactive, owner {{{{ r.meta.owner }}}}
    {{% endif %}}
    return {{{{ field(r.name, r.meta.level) }}}}{{{{ ',' if not loop.last }}}}
{{% endfor %}}
'''

STATIC = "# static line {i}: generated code keeps a lot of fixed text between its loops"


def main():
    teams = ["billing", "users", "search", "orders", "auth", "reports"]
    lines = [
        "{% macro field(name, level) -%}",
        "Field({{ name|tojson }}, level={{ level }}, required={{ level > 2 }})",
        "{%- endmacro %}",
        '"""{{ title }}: {{ records|length }} records."""',
    ]
    n = 0
    while n < 24:
        lines.extend(SECTION.format(n=n, team=teams[n % len(teams)]).strip("\n").split("\n"))
        for i in range(20):
            lines.append(STATIC.format(i=f"{n}.{i}"))
        n += 1
    while len(lines) < 1000:
        lines.append(STATIC.format(i=len(lines)))
    lines = lines[:1000]
    with open(sys.argv[1], "w", encoding="utf-8") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
