from generated.orders.models.create_order_request import OrdersCreateOrderRequestBody


def loud_note(body: OrdersCreateOrderRequestBody) -> str:
    return body.note.upper()  # expect: union-attr
