"""Handlers and helpers that make none of the table's mistakes."""

from typing import Dict, List

from generated.catalog.models.get_product_response import CatalogGetProductResponse
from generated.orders.models.create_order_request import OrdersCreateOrderRequestBody
from generated.orders.models.create_order_response import OrdersCreateOrderResponse
from generated.orders.models.get_order_request import OrdersGetOrderRequestPath
from generated.orders.models.get_order_response import OrdersGetOrderResponse
from generated.orders.routes import create_order, get_order


def create(*, body: OrdersCreateOrderRequestBody, **_: object) -> OrdersCreateOrderResponse:
    quantity: int = body.lines[0].quantity
    sku: str = body.lines[0].sku
    note = body.note.upper() if body.note is not None else ""
    extra = type(body.lines[0])(sku=sku, quantity=quantity + 1)
    return OrdersCreateOrderResponse(id="o-1" + note, lines=[*body.lines, extra])


async def create_later(*, body: OrdersCreateOrderRequestBody, **_: object) -> OrdersCreateOrderResponse:
    return OrdersCreateOrderResponse(id="o-1")


def create_as_mapping(*, body: OrdersCreateOrderRequestBody, **_: object) -> Dict[str, object]:
    return {"id": "o-1", "lines": [line.model_dump() for line in body.lines]}


creators: List[create_order.Handler] = [create, create_later, create_as_mapping]


def get(*, path: OrdersGetOrderRequestPath, **_: object) -> OrdersGetOrderResponse:
    return OrdersGetOrderResponse(id=path.order_id, status="paid")


getter: get_order.Handler = get


def total_cents(order: OrdersGetOrderResponse) -> int:
    if order.total is None or order.status == "cancelled":
        return 0
    return order.total.amount


def priced_in_euro(product: CatalogGetProductResponse) -> bool:
    return product.price.currency == "EUR" and product.price.amount > 0
